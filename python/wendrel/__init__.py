"""wendrel: an HTTP/1.1 and HTTP/2 protocol engine without I/O.

The protocol engine is the native extension module `wendrel._wendrel`.
"""
