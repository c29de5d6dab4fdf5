"""Every relative link of every Markdown file in the source tree resolves:
the file or directory exists and, with a #fragment, the target page has a
heading of that anchor (GitHub's rule: lower case, punctuation dropped,
spaces as hyphens). Links in code are not links.
   python3 tests/docs/check_links.py SOURCE_ROOT
"""
import re
import subprocess
import sys
from pathlib import Path

INLINE = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)", re.M)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files(root):
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "*.md"],
                                check=True, capture_output=True).stdout.decode().split("\0")
        return [root / name for name in listed if name]
    except (OSError, subprocess.CalledProcessError):
        return [p for p in root.rglob("*.md")
                if not any(part.startswith("build") or part == "node_modules"
                           for part in p.relative_to(root).parts)]


def prose(text):
    """The text without fenced blocks and code spans."""
    text = re.sub(r"^(```|~~~).*?^\1[^\n]*$", "", text, flags=re.M | re.S)
    return re.sub(r"(`+)(?:(?!\1).)+?\1", "", text, flags=re.S)


def anchors(path):
    found = set()
    for line in prose(path.read_text(encoding="utf-8")).splitlines():
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if match:
            heading = re.sub(r"[^\w\- ]", "", match.group(1).lower())
            found.add(heading.replace(" ", "-"))
    return found


def main():
    root = Path(sys.argv[1]).resolve()
    broken, checked = [], 0
    for page in markdown_files(root):
        text = prose(page.read_text(encoding="utf-8"))
        for target in INLINE.findall(text) + REFERENCE.findall(text):
            if SCHEME.match(target):
                continue
            checked += 1
            path, _, fragment = target.partition("#")
            resolved = page if not path else (page.parent / path).resolve()
            where = f"{page.relative_to(root)}: {target}"
            if not resolved.exists():
                broken.append(f"{where} (no {path})")
            elif fragment and resolved.suffix == ".md" and fragment not in anchors(resolved):
                broken.append(f"{where} (no heading #{fragment})")
            elif not str(resolved).startswith(str(root)):
                broken.append(f"{where} (outside the source tree)")
    for line in broken:
        print(f"broken link: {line}", file=sys.stderr)
    if broken:
        sys.exit(1)
    print(f"links: all {checked} relative links of the Markdown files resolve")


main()
