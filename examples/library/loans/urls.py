from django.urls import path

from loans import views

app_name = "loans"

urlpatterns = [
    path("", views.book_list, name="book-list"),
    path("books/", views.book_list, name="book-list"),
    path("books/<int:pk>/", views.book_list, name="book-detail"),
    path("members/<int:pk>/", views.member_detail, name="member-detail"),
    path("loans/<int:pk>/return/", views.return_book, name="return-book"),
]
