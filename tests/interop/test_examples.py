"""The example programs as a user runs them: the demo, and the servers'
command lines, which serve for the time they are given."""
import re

import pytest

import demo
import h1_server
import h2_server


def test_the_demo_passes(capsys):
    assert demo.main() == 0
    out = capsys.readouterr().out
    assert "FAIL" not in out and out.rstrip().splitlines()[-1].startswith("demo passed in ")
    assert len(re.findall(r"^  ok ", out, re.M)) == 11


@pytest.mark.parametrize("server,protocol", [(h1_server, "HTTP/1.1"), (h2_server, "HTTP/2")])
def test_a_server_serves_for_the_time_it_is_given(server, protocol, capsys):
    assert server.main(["--port", "0", "--seconds", "0.2"]) == 0
    line = capsys.readouterr().out.strip()
    assert re.fullmatch(rf"serving {re.escape(protocol)} on http://127\.0\.0\.1:\d+/ for 0\.2s", line)
