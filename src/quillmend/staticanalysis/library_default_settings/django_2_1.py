"""Default values of the main settings of the Django 2.1 series.

Stands in for a module outside the analyser. Data only: one upper-case member per setting; the
table holds the settings the analyser's rules are about, not every setting of the series.
"""

ALLOWED_HOSTS = []
CSRF_COOKIE_HTTPONLY = False
CSRF_COOKIE_SAMESITE = 'Lax'
CSRF_COOKIE_SECURE = False
DEBUG = False
FILE_UPLOAD_PERMISSIONS = None
INSTALLED_APPS = []
LANGUAGE_CODE = 'en-us'
MEDIA_ROOT = ''
MEDIA_URL = ''
MIDDLEWARE = []
PASSWORD_RESET_TIMEOUT_DAYS = 3
SECRET_KEY = ''
SECURE_BROWSER_XSS_FILTER = False
SECURE_CONTENT_TYPE_NOSNIFF = False
SECURE_HSTS_INCLUDE_SUBDOMAINS = False
SECURE_HSTS_PRELOAD = False
SECURE_HSTS_SECONDS = 0
SECURE_SSL_REDIRECT = False
SESSION_COOKIE_HTTPONLY = True
SESSION_COOKIE_SAMESITE = 'Lax'
SESSION_COOKIE_SECURE = False
STATIC_ROOT = None
STATIC_URL = None
TIME_ZONE = 'America/Chicago'
USE_I18N = True
USE_TZ = False
X_FRAME_OPTIONS = 'SAMEORIGIN'
