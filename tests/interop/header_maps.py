"""The header map the interop tests hand to the serializers."""
from wendrel._wendrel import HeaderMap


def header_map(fields):
    """A HeaderMap as given (the serializers copy it), else one holding the
    (name, value) pairs of `fields` in order, repeated names kept."""
    if isinstance(fields, HeaderMap):
        return fields
    m = HeaderMap()
    for name, value in fields:
        m.add(name, value)
    return m
