# The metadata is in pyproject.toml; this file serves the tools that still
# call setup.py (Debian's pybuild among them).
from setuptools import setup

setup()
