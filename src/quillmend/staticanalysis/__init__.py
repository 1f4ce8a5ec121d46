"""Static analyser and automatic fixer for Django projects."""
