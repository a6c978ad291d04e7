"""wendrel: an HTTP/1.1 and HTTP/2 protocol engine without I/O.

The protocol engine is the native extension module `wendrel._wendrel`.
"""
from wendrel._wendrel import __version__

__all__ = ["__version__"]
