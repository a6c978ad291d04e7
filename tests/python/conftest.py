import pytest

import wendrel._wendrel as wendrel_module


@pytest.fixture
def w():
    return wendrel_module
