"""The goal line of every benchmark of make bench: one line a goal,
"<measure>: <value> (goal <op> <target>) MET" or "... MISSED"."""


def goal(measure, value, op, target, met):
    """Prints a goal's line and returns met. value and target are printed as
    they are given; op may be empty when the target says it all."""
    print("%s: %s (goal %s) %s" % (measure, value, ("%s %s" % (op, target)).strip(),
                                    "MET" if met else "MISSED"))
    return met
