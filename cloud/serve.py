#!/usr/bin/env python3
"""Runs the reference cloud service; see README.md."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from refcloud.cli import main  # noqa: E402

sys.exit(main())
