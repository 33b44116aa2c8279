#!/usr/bin/env python3
"""Translates the suite's programs (bench/awfy/*.src) into the assembler's syntax (*.asm), as a
game's compiler would emit them: structs made with `new` by constructor scripts, members through
self and stacktop, methods bound in the constructor's static struct and called with call.v, arrays
through their built-ins and indexed variables.

The source language, one statement a line, blocks closed by `end`:
    class Name            constructor Name(args) ... end and method m(args) ... end inside,
                          closed by `end`; methods become scripts Name_m
    class Name : Base     also binds Base's methods that Name does not define (the constructor
                          does not run Base's: a base's set-up is a method the constructor calls)
    uses "file.src"       the classes of another file of the program, for `:`
    function f(args) ... end
    event name() ... end  a code entry that is no script (an object's event: self is the instance)
    local a = e           assignment: x = e, self.f = e, e.f = e, a[i] = e, self.f[i] = e, e.f[i] = e
    if c then ... elseif c then ... else ... end, while c do ... end,
    for i = a, b[, step] do ... end (b is inclusive, step a literal), break, return [e]
Expressions: numbers, true, false, undefined, "text", text_of "file" (the file's text as a string
constant), self, names, global.f, e.f, e[i], f(args) (a script or a built-in), e.m(args),
self.m(args), new Name(args), not, and, or, unary -, the operators * / % // (integer division)
+ - << >> & | ^ < <= > >= == != with the usual precedence.

Usage: awfyc.py file.src > file.asm
"""
import os
import re
import sys

TOKEN = re.compile(r'\s*(?:(\d+\.\d*(?:[eE][-+]?\d+)?|\d+(?:[eE][-+]?\d+)?)|(@@[A-Za-z_]+@@|[A-Za-z_][A-Za-z0-9_]*)|("(?:[^"\\]|\\.)*")|(//|<<|>>|<=|>=|==|!=|[-+*/%&|^<>=()\[\],.:]))')

BINARY = {
    'or': 1, 'and': 2,
    '==': 3, '!=': 3, '<': 3, '<=': 3, '>': 3, '>=': 3,
    '|': 4, '^': 5, '&': 6, '<<': 7, '>>': 7,
    '+': 8, '-': 8, '*': 9, '/': 9, '%': 9, '//': 9,
}
OPS = {'+': 'add', '-': 'sub', '*': 'mul', '/': 'div', '%': 'mod', '//': 'rem', '&': 'and', '|': 'or', '^': 'xor',
       '<<': 'shl', '>>': 'shr'}
CMPS = {'<': 'lt', '<=': 'le', '==': 'eq', '!=': 'ne', '>=': 'ge', '>': 'gt'}
NEGATED = {'lt': 'ge', 'le': 'gt', 'eq': 'ne', 'ne': 'eq', 'ge': 'lt', 'gt': 'le'}


class Error(Exception):
    pass


def tokens(line, ln):
    out, i = [], 0
    line = line.split('--')[0].rstrip()
    while i < len(line):
        m = TOKEN.match(line, i)
        if not m or m.end() == i:
            if line[i:].strip() == '':
                break
            raise Error(f'{ln}: cannot read "{line[i:]}"')
        i = m.end()
        if m.group(1):
            out.append(('num', m.group(1)))
        elif m.group(2):
            out.append(('name', m.group(2)))
        elif m.group(3):
            out.append(('str', m.group(3)))
        else:
            out.append(('op', m.group(4)))
    return out


# ---- Parsing -------------------------------------------------------------------------------------
class Parser:
    def __init__(self, toks, ln):
        self.t, self.i, self.ln = toks, 0, ln

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else (None, None)

    def take(self, value=None):
        tok = self.peek()
        if value is not None and tok[1] != value:
            raise Error(f'{self.ln}: expected "{value}", found "{tok[1]}"')
        self.i += 1
        return tok

    def at(self, value):
        return self.peek()[1] == value

    def done(self):
        return self.i >= len(self.t)

    def expr(self, level=1):
        left = self.unary()
        while True:
            op = self.peek()[1]
            if self.peek()[0] not in ('op', 'name') or op not in BINARY or BINARY[op] < level:
                return left
            self.take()
            right = self.expr(BINARY[op] + 1)
            left = ('bin', op, left, right)

    def unary(self):
        if self.at('-'):
            self.take()
            e = self.unary()
            if e[0] == 'num':
                return ('num', -e[1])
            return ('neg', e)
        if self.at('not'):
            self.take()
            return ('not', self.unary())
        return self.postfix(self.primary())

    def args(self):
        self.take('(')
        out = []
        while not self.at(')'):
            out.append(self.expr())
            if not self.at(')'):
                self.take(',')
        self.take(')')
        return out

    def primary(self):
        kind, v = self.take()
        if kind == 'num':
            return ('num', float(v) if ('.' in v or 'e' in v.lower()) else int(v))
        if kind == 'str':
            return ('str', v)
        if kind == 'op' and v == '(':
            e = self.expr()
            self.take(')')
            return e
        if kind != 'name':
            raise Error(f'{self.ln}: unexpected "{v}"')
        if v == 'true':
            return ('bool', 1)
        if v == 'false':
            return ('bool', 0)
        if v == 'undefined':
            return ('undef',)
        if v == 'self':
            return ('self',)
        if v == 'new':
            cls = self.take()[1]
            return ('new', cls, self.args())
        if v == 'text_of':
            # A file's whole text as a string constant.
            path = os.path.join(SOURCE_DIR, self.take()[1][1:-1])
            text = open(path).read().replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n')
            return ('str', f'"{text}"')
        if self.at('('):
            return ('call', v, self.args())
        return ('name', v)

    def postfix(self, e):
        while True:
            if self.at('.'):
                self.take()
                f = self.take()[1]
                if self.at('('):
                    e = ('mcall', e, f, self.args())
                else:
                    e = ('field', e, f)
            elif self.at('['):
                self.take()
                i = self.expr()
                self.take(']')
                e = ('index', e, i)
            else:
                return e


# ---- Code generation -----------------------------------------------------------------------------
class Gen:
    def __init__(self):
        self.out = []
        self.labels = 0
        self.scripts = set()

    def emit(self, s):
        self.out.append('    ' + s)

    def label(self):
        self.labels += 1
        return f'L{self.labels}'

    def place(self, l):
        self.out.append(l + ':')

    # An entry's names: its arguments (argumentN) and its locals.
    def begin(self, head, name, params):
        self.params = {p: i for i, p in enumerate(params)}
        self.locals = set()
        self.loops = []
        self.out.append(f'{head} {name}')
        if params:
            self.out.append(f'.args {len(params)}')

    def ref(self, name):
        if name in self.locals:
            return f'local.{name}'
        if name in self.params:
            return f'arg.argument{self.params[name]}'
        raise Error(f'unknown variable "{name}" in {self.entry}')

    # Pushes a value; returns its type suffix. `operand`: the value is an operand of an operator, so
    # a small integer constant may stay an integer (the operator gives a number with a number).
    def value(self, e, operand=False):
        k = e[0]
        if k == 'num':
            n = e[1]
            if operand and isinstance(n, int) and -32768 <= n <= 32767:
                self.emit(f'pushi {n}')
                return 'i'
            self.emit(f'push.d {float(n)!r}')
            return 'd'
        if k == 'bool':
            self.emit(f'push.b {e[1]}')
            return 'b'
        if k == 'str':
            # The assembler's texts know \n and \t but not \r: a carriage return goes in as itself.
            self.emit('push.s ' + re.sub(r'\\.', lambda m: '\r' if m.group(0) == '\\r' else m.group(0), e[1]))
            return 's'
        if k == 'undef':
            self.emit('push.u')
            return 'u'
        if k == 'self':
            self.emit('call.i @@This@@ 0')
            return 'v'
        if k == 'name':
            self.emit(f'push.v {self.ref(e[1])}')
            return 'v'
        if k == 'field':
            if e[1] == ('name', 'global'):
                self.emit(f'push.v global.{e[2]}')
            elif e[1][0] == 'self':
                self.emit(f'push.v self.{e[2]}')
            else:
                self.value(e[1])
                self.emit(f'push.v stacktop.{e[2]}')
            return 'v'
        if k == 'index':
            a, i = e[1], e[2]
            if a[0] == 'name':
                self.value(i)
                self.emit(f'push.v {self.ref(a[1])}[]')
            elif a[0] == 'field' and a[1] == ('name', 'global'):
                self.value(i)
                self.emit(f'push.v global.{a[2]}[]')
            elif a[0] == 'field' and a[1][0] == 'self':
                self.value(i)
                self.emit(f'push.v self.{a[2]}[]')
            elif a[0] == 'field':
                self.value(a[1])
                self.value(i)
                self.emit(f'push.v stacktop.{a[2]}[]')
            else:
                self.value(a)
                self.value(i)
                self.emit('break pushaf')
            return 'v'
        if k == 'call':
            for a in reversed(e[2]):
                self.value(a)
            self.emit(f'call.i {e[1]} {len(e[2])}')
            return 'v'
        if k == 'mcall':
            for a in reversed(e[3]):
                self.value(a)
            if e[1][0] == 'self':
                self.emit('call.i @@This@@ 0')
                self.emit(f'push.v self.{e[2]}')
            else:
                self.value(e[1])
                self.emit('dup.v 0')
                self.emit(f'push.v stacktop.{e[2]}')
            self.emit(f'call.v {len(e[3])}')
            return 'v'
        if k == 'new':
            for a in reversed(e[2]):
                self.value(a)
            self.emit(f'push.i {e[1]}')
            self.emit(f'call.i @@NewPFLObject@@ {len(e[2]) + 1}')
            return 'v'
        if k == 'neg':
            t = self.value(e[1])
            self.emit(f'neg.{t}')
            return t
        if k == 'not' or (k == 'bin' and e[1] in ('and', 'or')):
            f, end = self.label(), self.label()
            self.cond(e, f)
            self.emit('push.b 1')
            self.emit(f'b {end}')
            self.place(f)
            self.emit('push.b 0')
            self.place(end)
            return 'b'
        if k == 'bin':
            op = e[1]
            tl = self.value(e[2], operand=True)
            tr = self.value(e[3], operand=True)
            if op in CMPS:
                self.emit(f'set.{tr}.{tl} {CMPS[op]}')
                return 'b'
            self.emit(f'{OPS[op]}.{tr}.{tl}')
            return 'v'
        raise Error(f'cannot compile {e}')

    # Branches to `false` when the condition does not hold.
    def cond(self, e, false, negate=False):
        if e[0] == 'not':
            return self.cond(e[1], false, not negate)
        if e[0] == 'bin' and e[1] in ('and', 'or'):
            if (e[1] == 'and') != negate:
                self.cond(e[2], false, negate)
                self.cond(e[3], false, negate)
            else:
                t = self.label()
                self.cond(e[2], t, not negate)
                self.cond(e[3], false, negate)
                self.place(t)
            return
        self.value(e)
        self.emit(f'{"bt" if negate else "bf"} {false}')

    def store(self, target, e):
        k = target[0]
        if k == 'name':
            t = self.value(e)
            self.emit(f'pop.v.{self.pt(t)} {self.ref(target[1])}')
        elif k == 'field':
            t = self.value(e)
            if target[1] == ('name', 'global'):
                self.emit(f'pop.v.{self.pt(t)} global.{target[2]}')
            elif target[1][0] == 'self':
                self.emit(f'pop.v.{self.pt(t)} self.{target[2]}')
            else:
                self.value(target[1])
                self.emit(f'pop.v.{self.pt(t)} stacktop.{target[2]}')
        elif k == 'index':
            a, i = target[1], target[2]
            t = self.value(e)
            if a[0] == 'name':
                self.value(i)
                self.emit(f'pop.v.{self.pt(t)} {self.ref(a[1])}[]')
            elif a[0] == 'field' and a[1] == ('name', 'global'):
                self.value(i)
                self.emit(f'pop.v.{self.pt(t)} global.{a[2]}[]')
            elif a[0] == 'field' and a[1][0] == 'self':
                self.value(i)
                self.emit(f'pop.v.{self.pt(t)} self.{a[2]}[]')
            elif a[0] == 'field':
                self.value(a[1])
                self.value(i)
                self.emit(f'pop.v.{self.pt(t)} stacktop.{a[2]}[]')
            else:
                raise Error(f'cannot store into {target}')
        else:
            raise Error(f'cannot store into {target}')

    @staticmethod
    def pt(t):
        return 'v' if t in ('u', 'i') else t


SOURCE_DIR = '.'


def compile_source(text, source_path=None):
    global SOURCE_DIR
    SOURCE_DIR = os.path.dirname(source_path) if source_path else '.'
    g = Gen()
    lines = [(n + 1, l) for n, l in enumerate(text.split('\n'))]
    pos = 0
    cls = None
    methods = {}   # class -> [method names]

    parents = {}   # class -> the class it extends

    # Methods first, so that constructors know them; `uses` brings in another file's classes.
    def declarations(lines, own):
        nonlocal cls
        for n, l in lines:
            t = tokens(l, n)
            if t and t[0][1] == 'uses' and own:
                other = t[1][1][1:-1]
                path = os.path.join(SOURCE_DIR, other)
                declarations([(m + 1, x) for m, x in enumerate(open(path).read().split('\n'))], False)
            elif t and t[0][1] == 'class':
                cls = t[1][1]
                methods.setdefault(cls, [])
                if len(t) > 3 and t[2][1] == ':':
                    parents[cls] = t[3][1]
            elif t and t[0][1] == 'method':
                methods[cls].append(t[1][1])
    declarations(lines, True)

    # A class's static struct binds its own methods and those it inherits: {method: script}.
    def bound(c):
        table = dict(bound(parents[c])) if c in parents else {}
        for m in methods.get(c, []):
            table[m] = f'{c}_{m}'
        return table

    def block(stop):
        nonlocal pos
        while pos < len(lines):
            n, l = lines[pos]
            t = tokens(l, n)
            pos += 1
            if not t:
                continue
            if t[0][1] in stop:
                return t[0][1], Parser(t, n)
            statement(Parser(t, n))
        raise Error('missing end')

    def statement(p):
        head = p.peek()[1]
        if head == 'local':
            p.take()
            while True:
                name = p.take()[1]
                g.locals.add(name)
                if p.at('='):
                    p.take()
                    g.store(('name', name), p.expr())
                if not p.at(','):
                    break
                p.take()
        elif head == 'if':
            p.take()
            end = g.label()
            c = p.expr()
            p.take('then')
            while True:
                nxt = g.label()
                g.cond(c, nxt)
                word, q = block(('end', 'else', 'elseif'))
                g.emit(f'b {end}')
                g.place(nxt)
                if word == 'end':
                    break
                if word == 'else':
                    block(('end',))
                    break
                q.take()
                c = q.expr()
                q.take('then')
            g.place(end)
        elif head == 'while':
            p.take()
            top, end = g.label(), g.label()
            c = p.expr()
            p.take('do')
            g.place(top)
            g.cond(c, end)
            g.loops.append(end)
            block(('end',))
            g.loops.pop()
            g.emit(f'b {top}')
            g.place(end)
        elif head == 'for':
            p.take()
            var = p.take()[1]
            g.locals.add(var)
            p.take('=')
            start = p.expr()
            p.take(',')
            limit = p.expr()
            step = 1
            if p.at(','):
                p.take()
                s = p.expr()
                if s[0] != 'num':
                    raise Error(f'{p.ln}: a for step is a number')
                step = s[1]
            p.take('do')
            g.store(('name', var), start)
            top, end = g.label(), g.label()
            g.place(top)
            g.cond(('bin', '<=' if step > 0 else '>=', ('name', var), limit), end)
            g.loops.append(end)
            block(('end',))
            g.loops.pop()
            g.store(('name', var), ('bin', '+', ('name', var), ('num', step)))
            g.emit(f'b {top}')
            g.place(end)
        elif head == 'break':
            p.take()
            g.emit(f'b {g.loops[-1]}')
        elif head == 'return':
            p.take()
            if p.done():
                g.emit('exit.i')
            else:
                g.value(p.expr())
                g.emit('ret.v')
        else:
            e = p.expr()
            if p.at('='):
                p.take()
                g.store(e, p.expr())
            elif e[0] in ('call', 'mcall', 'new'):
                g.value(e)
                g.emit('popz.v')
            else:
                raise Error(f'{p.ln}: a statement that does nothing')
        if not p.done():
            raise Error(f'{p.ln}: more after the statement: {p.peek()[1]}')

    def params(p):
        p.take('(')
        out = []
        while not p.at(')'):
            out.append(p.take()[1])
            if not p.at(')'):
                p.take(',')
        p.take(')')
        return out

    cls = None
    while pos < len(lines):
        n, l = lines[pos]
        t = tokens(l, n)
        pos += 1
        if not t:
            continue
        p = Parser(t, n)
        head = p.take()[1]
        if head == 'class':
            cls = p.take()[1]
        elif head == 'uses':
            pass
        elif head == 'end' and cls:
            cls = None
        elif head in ('function', 'method', 'constructor', 'event'):
            if head == 'constructor':
                name = cls
            else:
                name = p.take()[1]
                if head == 'method':
                    name = f'{cls}_{name}'
            g.entry = name
            entry = {'constructor': '.constructor', 'event': '.code'}.get(head, '.script')
            g.begin(entry, name, params(p))
            if head == 'constructor':
                # The methods go into the constructor's static struct on its first run.
                done = g.label()
                g.emit('break isstaticok')
                g.emit(f'bt {done}')
                for m, script in bound(cls).items():
                    g.emit(f'push.i {script}')
                    g.emit('call.i @@NullObject@@ 0')
                    g.emit('call.i method 2')
                    g.emit(f'pop.v.v static.{m}')
                g.emit('break setstatic')
                g.place(done)
            block(('end',))
            g.emit('exit.i')
        else:
            raise Error(f'{n}: "{head}" outside a function')
    return '\n'.join(g.out) + '\n'


if __name__ == '__main__':
    src = open(sys.argv[1]).read()
    try:
        sys.stdout.write(f'; Generated from {sys.argv[1].split("/")[-1]} by awfyc.py: edit the source and regenerate it.\n')
        sys.stdout.write(compile_source(src, sys.argv[1]))
    except Error as err:
        sys.exit(f'{sys.argv[1]}:{err}')
