#!/usr/bin/python3
"""Reference outputs of the phase-cycle generator, worked out on their own.

For each of the twelve standard sequences (default layout 0,1,2,3, no rotation, no exchange,
no skeleton) prints
    # <name>
    phase1 = [...]
    ...
    <empty line>
    det1 = [...]
    det2 = [...]
    <empty line>
The steps are the product of the pulses' phase cycles in pulse order (the last pulse fastest).
The detection phase of a step is q modulo 4 of the pulses the sequence's table looks at, with
the quarter turns x 0, y 1, -x 2, -y 3; a word outside the table's set detects as '?'.
"""
import itertools

CYCLE = {'p': [0], '(p)': [0, 1], '<p>': [0, 1, 2, 3]}  # phase indices +x -x +y -y
QUARTER = {0: 0, 1: 2, 2: 1, 3: 3}                     # phase index -> quarter turns
LETTER = 'xXyY'

# q = 0, 1, 2, 3 -> (det1, det2) as channel names
SIGN_TO_NAMES = {0: ('a', 'b'), 1: ('-b', 'a'), 2: ('-a', '-b'), 3: ('b', '-a')}


def one(w):
    return True, w[0]


def two(w):
    return True, 2 * w[1] - w[0]


def three(w, letters):
    held = not (letters[1] in 'yY' and letters[2] in 'yY')
    return held, w[1] + w[2] - w[0]


def four(w, letters):
    a, b, c, d = letters
    held = ((a in 'xX' and b == c)
            or (a in 'xX' and b + c in ('xX', 'Xx') and d in 'xX')
            or (a in 'yY' and all(l in 'xX' for l in (b, c, d))))
    return held, w[3] + w[1] - w[0]


# name, pulse cycles, detection rule, pulses it looks at (0-based)
SEQUENCES = [
    ('FID (p)', ['(p)'], 1, [0]),
    ('FID <p>', ['<p>'], 1, [0]),
    ('2 pulse ESEEM (p)(p)', ['(p)', '(p)'], 2, [0, 1]),
    ('2 pulse ESEEM <p><p>', ['<p>', '<p>'], 2, [0, 1]),
    ('3 pulse ESEEM (p)(p)(p)', ['(p)', '(p)', '(p)'], 3, [0, 1, 2]),
    ('3 pulse ESEEM (p)(p)<p>', ['(p)', '(p)', '<p>'], 3, [0, 1, 2]),
    ('3 pulse ESEEM <p><p>(p)', ['<p>', '<p>', '(p)'], 3, [0, 1, 2]),
    ('3 pulse ESEEM <p>(p)<p>', ['<p>', '(p)', '<p>'], 3, [0, 1, 2]),
    ('FID det. Inv. Recovery p<p>', ['p', '<p>'], 1, [1]),
    ('3 pulse Inv. Recovery p<p><p>', ['p', '<p>', '<p>'], 2, [1, 2]),
    ('HYSCORE (p)(p)(p)(p)', ['(p)', '(p)', '(p)', '(p)'], 4, [0, 1, 2, 3]),
    ('HYSCORE <p>(p)(p)(p)', ['<p>', '(p)', '(p)', '(p)'], 4, [0, 1, 2, 3]),
]


def detect(rule, phases):
    w = [QUARTER[p] for p in phases]
    letters = ''.join(LETTER[p] for p in phases)
    if rule == 1:
        held, q = one(w)
    elif rule == 2:
        held, q = two(w)
    elif rule == 3:
        held, q = three(w, letters)
    else:
        held, q = four(w, letters)
    return SIGN_TO_NAMES[q % 4] if held else ("'?'", "'?'")


def main():
    for name, cycles, rule, looked in SEQUENCES:
        steps = list(itertools.product(*(CYCLE[c] for c in cycles)))
        print('# ' + name)
        for n in range(len(cycles)):
            print('phase%d = [%s]' % (n + 1, ', '.join(str(s[n]) for s in steps)))
        print()
        dets = [detect(rule, [s[i] for i in looked]) for s in steps]
        print('det1 = [%s]' % ', '.join(d[0] for d in dets))
        print('det2 = [%s]' % ', '.join(d[1] for d in dets))
        print()


if __name__ == '__main__':
    main()
