"""CPU of a project run against the size of one models module: does the cost grow linearly with it?

    python benchmarks/wide_model.py [--fields 1000 2000 4000 8000] [--rounds 1]

For each field count N it writes a small Django project into a temporary directory (manage.py, a settings
module, an empty URL configuration, a requirement on Django and one application whose models module holds
one model with N fields: text fields with a translated verbose name and choices, foreign keys and integer
fields in turn, then Meta, __str__ and a function with a QuerySet chain), runs the README's project run in a
fresh process started there, and prints the CPU seconds (user + system) and peak memory of that process,
the CPU per thousand fields and the records found. With linear cost the CPU per thousand fields stays
about the same from one N to the next (the fixed start-up cost weighs less as N grows). Nothing outside
the temporary directory is written. A measurement, not a test: run it by hand.
"""
import argparse
import os
import sys
import tempfile

# The same project run and measurement as the project benchmark beside this file.
from project_run import RUN, measure

KINDS = [
    "models.CharField(_('field {i}'), max_length=100, choices=STATUS, help_text=_('help'))",
    "models.ForeignKey('auth.User', models.CASCADE, related_name='+', null=True, blank=True)",
    "models.IntegerField(default=0, db_index=True)",
]



def write_project(root, fields):
    def write(path, text):
        path = os.path.join(root, path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    write("manage.py", 'import os\n\n\ndef main():\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "proj.settings")\n\n\n'
                       'if __name__ == "__main__":\n    main()\n')
    write("requirements.txt", "Django==3.2.25\n")
    write("proj/__init__.py", "")
    write("proj/settings.py", 'INSTALLED_APPS = ["app"]\nROOT_URLCONF = "proj.urls"\n')
    write("proj/urls.py", "urlpatterns = []\n")
    write("app/__init__.py", "")
    lines = ["from django.db import models", "from django.utils.translation import gettext_lazy as _", "",
             "STATUS = [('a', 'A'), ('b', 'B')]", "", "", "class Wide(models.Model):"]
    lines += [f"    field_{i} = {KINDS[i % len(KINDS)].format(i=i)}" for i in range(fields)]
    lines += ["", "    class Meta:", "        ordering = ['field_0']", "", "    def __str__(self):",
              "        return str(self.field_0)", "", "",
              "def first_match():", "    return Wide.objects.filter(field_0='a').exclude(field_2=1).first()"]
    write("app/models.py", "\n".join(lines) + "\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fields", type=int, nargs="+", default=[1000, 2000, 4000, 8000])
    parser.add_argument("--rounds", type=int, default=1, help="runs per size; the least CPU is kept")
    args = parser.parse_args(argv)
    for fields in args.fields:
        with tempfile.TemporaryDirectory(prefix="wide-model-") as root:
            write_project(root, fields)
            results = [measure([sys.executable, "-c", RUN, "1"], root) for _ in range(args.rounds)]
        cpu, peak, code, out = min(results)
        records = (out.strip().splitlines() or ["?"])[-1]
        print(f"{fields:6d} fields  {cpu:7.2f} s CPU  {1000 * cpu / fields:6.2f} s per 1000 fields  "
              f"peak {peak:7.1f} MiB  exit {code}  {records} records", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
