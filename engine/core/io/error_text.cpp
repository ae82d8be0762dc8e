/*
 * Rebuilds the exception in flight with a changed text while keeping its standard kind.
 * rethrowInFile lets a text that already names the path go on untouched and otherwise passes an
 * edit to rethrowEdited, which finds the kind by throwing again and catching. Both depend on a
 * current exception: outside a catch block, `throw;` ends the program.
 */
#include "io/error_text.h"

#include <stdexcept>
#include <string>

#include "common/missing_key.h"

namespace tarvik {

void fail(const std::string& text) { throw std::runtime_error(text); }

void rethrowEdited(const std::function<std::string(const std::string&)>& edit) {
  // Most derived kinds first.
  try {
    throw;
  } catch (const MissingKeyError& e) {
    throw MissingKeyError(e.kind().data(), e.key(), edit(e.what()));
  } catch (const std::out_of_range& e) {
    throw std::out_of_range(edit(e.what()));
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(edit(e.what()));
  } catch (const std::domain_error& e) {
    throw std::domain_error(edit(e.what()));
  } catch (const std::length_error& e) {
    throw std::length_error(edit(e.what()));
  } catch (const std::overflow_error& e) {
    throw std::overflow_error(edit(e.what()));
  } catch (const std::range_error& e) {
    throw std::range_error(edit(e.what()));
  } catch (const std::runtime_error& e) {
    // Kinds derived from std::runtime_error that have no handler above, such as
    // std::filesystem::filesystem_error, leave here as a plain std::runtime_error.
    throw std::runtime_error(edit(e.what()));
  } catch (const std::logic_error& e) {
    throw std::logic_error(edit(e.what()));
  }
}

void rethrowInFile(const std::string& path) {
  // A text that names the file already keeps its own kind too (FileNotFoundError stays one).
  try {
    throw;
  } catch (const std::exception& e) {
    if (std::string(e.what()).find(path) != std::string::npos) throw;
  }
  rethrowEdited([&path](const std::string& text) {
    if (text.find(path) != std::string::npos) return text;
    const std::string file = "in the file '" + path + "'";
    // For the path a.json, "bad (at x)" becomes "bad (at x, in the file 'a.json')", and plain
    // "bad" becomes "bad (in the file 'a.json')".
    if (text.rfind(" (at ") != std::string::npos && text.back() == ')')
      return text.substr(0, text.size() - 1) + ", " + file + ")";
    return text + " (" + file + ")";
  });
}

}  // namespace tarvik
