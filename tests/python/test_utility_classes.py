import pytest

import tarvikpa


def test_empty_table_renders_empty_with_zero_shape():
    table = tarvikpa.TabulateTable()
    assert str(table) == ""
    assert table.shape == (0, 0)


def test_return_value_bool_is_read_only():
    r = tarvikpa.ReturnValueBool(True, "saved", False)
    assert (r.value, r.message, r.ok) == (True, "saved", False)
    for name in ("value", "message", "ok"):
        with pytest.raises(AttributeError):
            setattr(r, name, None)
