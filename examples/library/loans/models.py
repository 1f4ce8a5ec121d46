from django.db import models


class Member(models.Model):
    name = models.CharField(max_length=200)
    phone = models.CharField(max_length=30, null=True)
    card_number = models.CharField(max_length=20, blank=False)

    def __str__(self):
        return self.name


class Book(models.Model):
    title = models.CharField(max_length=200)
    blurb = models.CharField(max_length=2000)
    pages = models.IntegerField(null=True)

    class Meta:
        ordering = ["title"]

    shelf_mark = models.CharField(max_length=20)

    def __str__(self):
        return self.title


class Loan(models.Model):
    book = models.ForeignKey(Book, on_delete=models.CASCADE, related_name="loans")
    member = models.ForeignKey(Member, on_delete=models.CASCADE)
    due = models.DateField()
    returned_late = models.NullBooleanField()

    def is_open(self):
        return self.returned_late is None

    def __str__(self):
        return f"{self.book} to {self.member}"
