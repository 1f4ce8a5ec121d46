"""Default Django settings, one module per release series. Stands in for data outside the analyser."""
