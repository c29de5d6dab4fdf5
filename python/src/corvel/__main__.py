"""python3 -m corvel: the package's commands (batch)."""
import sys

from ._command import main

if __name__ == "__main__":
    sys.exit(main())
