"""Reader of the asset manifests in assets/ (format described in assets/README.md)."""
import os
import shlex


class ManifestError(Exception):
    pass


class Block:
    """One resource: its kind, number, name and fields (key -> list of value lists)."""

    def __init__(self, kind, number, name, where):
        self.kind = kind
        self.number = number
        self.name = name
        self.where = where
        self.fields = []

    def all(self, key):
        return [v for (k, v, _) in self.fields if k == key]

    def one(self, key, default=None):
        vals = self.all(key)
        if not vals:
            if default is not None:
                return default
            raise ManifestError("%s: %s %s lacks '%s'" % (self.where, self.kind, self.name, key))
        if len(vals) > 1:
            raise ManifestError("%s: %s %s has '%s' twice" % (self.where, self.kind, self.name, key))
        return vals[0]


def parse_file(path):
    """Parses one manifest file into a list of Blocks. Lines: '<kind> <number> <name>' opens a
    block, indented '<key> <values...>' lines fill it, 'end' closes it; '#' starts a comment."""
    blocks = []
    cur = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            where = "%s:%d" % (os.path.basename(path), n)
            text = _strip_comment(raw)
            if not text.strip():
                continue
            try:
                words = shlex.split(text, posix=True)
            except ValueError as e:
                raise ManifestError("%s: %s" % (where, e))
            if cur is None:
                if len(words) != 3:
                    raise ManifestError("%s: expected '<kind> <number> <name>'" % where)
                try:
                    num = int(words[1])
                except ValueError:
                    raise ManifestError("%s: resource number '%s' is not an integer" % (where, words[1]))
                cur = Block(words[0], num, words[2], where)
            elif words == ["end"]:
                blocks.append(cur)
                cur = None
            else:
                cur.fields.append((words[0], words[1:], where))
    if cur is not None:
        raise ManifestError("%s: block %s %s is not closed with 'end'" % (path, cur.kind, cur.name))
    return blocks


def _is_colour(line, i):
    """A word '#RRGGBB' at line[i] is a colour value, not a comment."""
    word = line[i:].split(None, 1)[0] if line[i:].strip() else ""
    return (i == 0 or line[i - 1].isspace()) and len(word) == 7 and all(c in _HEX for c in word[1:])


_HEX = set("0123456789abcdefABCDEF")


def _strip_comment(line):
    """The line without its comment: '#' outside double quotes starts one, except where it opens
    a '#RRGGBB' colour word."""
    out, quoted = [], False
    for i, ch in enumerate(line):
        if ch == '"':
            quoted = not quoted
        if ch == "#" and not quoted and not _is_colour(line, i):
            break
        out.append(ch)
    return "".join(out)


def parse_glyphs(path):
    """Reads a glyph table: 'image <file>' and 'glyph <code> <x> <y> <w> <h> <shift> <offset>'."""
    image, table = None, []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "image" and len(words) == 2:
                image = words[1]
            elif words[0] == "glyph" and len(words) == 8:
                table.append(tuple(int(w) for w in words[1:]))
            else:
                raise ManifestError("%s:%d: bad glyph line" % (os.path.basename(path), n))
    if image is None:
        raise ManifestError("%s: no image line" % path)
    return image, table


def load(root):
    """All manifests of the assets directory: {file stem: [Block]}."""
    out = {}
    mdir = os.path.join(root, "manifest")
    for fn in sorted(os.listdir(mdir)):
        if fn.endswith(".txt"):
            out[fn[:-4]] = parse_file(os.path.join(mdir, fn))
    return out
