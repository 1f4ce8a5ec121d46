from django.db import migrations

from loans.models import Book


def fill_shelf_marks(apps, schema_editor):
    for book in Book.objects.filter(shelf_mark=""):
        book.shelf_mark = book.title[:3].upper()
        book.save()


class Migration(migrations.Migration):

    dependencies = [("loans", "0001_initial")]

    operations = [
        migrations.RunPython(fill_shelf_marks),
    ]
