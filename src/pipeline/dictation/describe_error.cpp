/*
 * Rethrows a stored exception to read its text, preferring a localized description over what(); a
 * null pointer gives an empty string.
 */
#include "pipeline/engines.h"

#include "core/base/errors.h"

namespace talvenor {

std::string describeError(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const LocalizedError& e) {
    return e.localizedDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace talvenor
