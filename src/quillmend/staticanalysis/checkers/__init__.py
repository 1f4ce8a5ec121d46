"""The rule modules."""
