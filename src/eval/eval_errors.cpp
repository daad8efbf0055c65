#include "eval/eval_errors.h"

#include "core/base/errors.h"

namespace talvenor::eval {

std::string errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const LocalizedError& e) {
    return e.localizedDescription();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace talvenor::eval
