import tarvikpa


def test_version():
    assert tarvikpa.get_version() == "2.2.0"
