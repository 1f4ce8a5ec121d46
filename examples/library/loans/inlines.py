"""Admin inlines, kept apart from the admin module."""
from django.contrib import admin

from loans.models import Loan


class LoanInline(admin.TabularInline):
    model = Loan
    extra = 0
