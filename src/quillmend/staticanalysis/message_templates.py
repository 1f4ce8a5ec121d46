"""Readable message texts, one member per message id a project run reports.

Stands in for a module outside the analyser. A project run keeps only records whose id is a member
name here. A host renders a record's text by formatting the member with str.format (see the README's
"Records"), so a brace that is meant to be read is written doubled, or not at all.
"""

# Lint engine
E0001 = "The file could not be parsed: {message}"
F0001 = "The file could not be analysed: {message}"
F0002 = "An internal error stopped the analysis of this file: {message}"

# Django version
C1000 = "The project asks for Django {minor}."

# Model fields
C2000 = "A string-based field should not be nullable: Django stores an empty string for 'no data'."
C2001 = "The model has too many fields; consider splitting it."
C2002 = "A keyword argument repeats the field's default value and can be removed."
C2003 = (
    "A nullable field that is not a string or boolean field should also set blank=True (or have a default), "
    "so that forms may leave it empty."
)
C2004 = "unique_for_date/month/year only works through model forms and is easy to bypass."
C2005 = "A ForeignKey should name its reverse accessor with related_name."
C2006 = "A CharField with a very large max_length is better written as a TextField."
C2008 = "NullBooleanField is deprecated: use BooleanField(null=True)."
C2011 = "A primary key field is always unique; unique=False contradicts primary_key=True."

# Model layout
C3000 = "The module defines too many models; split it into several modules."
C3002 = "Model members are not in the recommended order: fields, then Meta, __str__, save and get_absolute_url, then other methods."
C3003 = "Several models share a name prefix; consider a separate application for them."

# Settings
C4005 = "A secret is written into the settings module."
C4007 = "SecurityMiddleware is missing from MIDDLEWARE."
C4008 = "XFrameOptionsMiddleware is missing from MIDDLEWARE."
C4009 = "CsrfViewMiddleware is missing from MIDDLEWARE."
C4010 = "SECURE_HSTS_SECONDS is not set, or is 0."
C4011 = "SECURE_HSTS_INCLUDE_SUBDOMAINS is not enabled."
C4012 = "SECURE_CONTENT_TYPE_NOSNIFF is not enabled."
C4013 = "SECURE_SSL_REDIRECT is not enabled."
C4014 = "SESSION_COOKIE_SECURE is not enabled."
C4015 = "SESSION_COOKIE_HTTPONLY is switched off."
C4016 = "CSRF_COOKIE_SECURE is not enabled."
C4017 = "SECURE_HSTS_PRELOAD is not enabled."

# Admin
C5000 = "ModelAdmin classes belong in the application's admin.py."

# URLs
C6001 = "The URL name is used by more than one pattern."
C6002 = "reverse_lazy is not needed here: reverse is evaluated late enough."

# Templates
C7000 = "A hard-coded URL: use the url template tag."
C7001 = "A hard-coded static URL: use the static template tag."

# Migrations
C8000 = "A migration imports a model directly; use apps.get_model() instead."
C8001 = "The data migration cannot be reversed: give RunPython a reverse_code."

# QuerySets
C9000 = "len(queryset) loads every row: use queryset.count()."
C9001 = "Traversing the relation to read its id: use the _id attribute."
C9002 = "Testing whether a queryset has rows with count() or len(): use exists()."
C9003 = "Truth-testing a queryset loads every row: use exists()."
