from django.shortcuts import get_object_or_404, redirect, render
from django.urls import reverse_lazy

from loans.models import Book, Loan, Member


def book_list(request):
    books = Book.objects.all()
    return render(request, "loans/book_list.html", {"books": books, "count": len(books)})


def member_detail(request, pk):
    member = get_object_or_404(Member, pk=pk)
    loans = Loan.objects.filter(member=member)
    if loans:
        overdue = Loan.objects.filter(member=member, returned_late=True).count() > 0
    else:
        overdue = False
    return render(request, "loans/member_detail.html", {"member": member, "loans": loans, "overdue": overdue})


def return_book(request, pk):
    loan = Loan.objects.get(pk=pk)
    book_id = loan.book.id
    loan.delete()
    return redirect(reverse_lazy("loans:book-detail", args=[book_id]))
