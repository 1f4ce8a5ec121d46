"""Rule-id sets for fixes.

Stands in for a module outside the analyser: which flagged message ids the fixers handle, grouped by
the rule module whose fixes handle them.
"""

TRANSFORMABLE_MODEL_FIELD_RULES = frozenset({"C2000", "C2002", "C2003", "C2006", "C2008"})
TRANSFORMABLE_QUERYSET_RULES = frozenset({"C9000", "C9001", "C9002", "C9003"})
TRANSFORMABLE_URL_RULES = frozenset({"C6002"})
TRANSFORMABLE_MIGRATION_RULES = frozenset({"C8001"})
TRANSFORMABLE_SETTINGS_RULES = frozenset(
    {"C4005", "C4007", "C4008", "C4009", "C4010", "C4011", "C4012", "C4013", "C4014", "C4015", "C4016", "C4017"}
)
TRANSFORMABLE_TEMPLATE_RULES = frozenset({"C7001"})

# A pseudo message id that no checker declares: a review comment carrying it asks for a disable
# comment on the line instead of a fix.
SKIP_LINE_ID = "C0000"

TRANSFORMABLE_RULES = (
    TRANSFORMABLE_MODEL_FIELD_RULES
    | TRANSFORMABLE_QUERYSET_RULES
    | TRANSFORMABLE_URL_RULES
    | TRANSFORMABLE_MIGRATION_RULES
    | TRANSFORMABLE_SETTINGS_RULES
    | TRANSFORMABLE_TEMPLATE_RULES
    | {SKIP_LINE_ID}
)
