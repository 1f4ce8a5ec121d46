from django.contrib import admin

from loans.models import Book, Loan, Member

admin.site.register(Book)
admin.site.register(Member)


@admin.register(Loan)
class LoanAdmin(admin.ModelAdmin):
    list_display = ("book", "member", "due")
