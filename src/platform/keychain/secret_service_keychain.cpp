#include "platform/keychain/secret_service_keychain.h"

#include <libsecret/secret.h>

namespace talvenor {
namespace {

// Items are found by these two attributes only, so a later version of the
// program finds the key whatever label it was stored with.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema schema{};
    schema.name = "com.talvenor.SyncKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &s;
}

std::string takeError(GError* error) {
  if (!error) return "unknown failure";
  std::string text = error->message ? error->message : "unknown failure";
  g_error_free(error);
  return text;
}

}  // namespace

KeychainLookup SecretServiceKeychain::find(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                          "account", account.c_str(), nullptr);
  KeychainLookup result;
  if (error) {
    result.status = KeychainLookup::Status::failed;
    result.code = error->code;
    result.error = takeError(error);
    if (value) secret_value_unref(value);
    return result;
  }
  if (!value) return result;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  result.status = KeychainLookup::Status::found;
  result.data.assign(bytes, length);
  secret_value_unref(value);
  return result;
}

KeychainResult SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                            const std::string& label, const std::string& data) {
  SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  // The Secret Service replaces the data of an item with equal attributes.
  gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                  &error, "service", service.c_str(), "account", account.c_str(),
                                                  nullptr);
  secret_value_unref(value);
  if (ok && !error) return {true, 0, {}};
  int code = error ? error->code : -1;
  return {false, code, takeError(error)};
}

KeychainResult SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  if (!error) return {true, 0, {}};
  int code = error->code;
  return {false, code, takeError(error)};
}

}  // namespace talvenor
