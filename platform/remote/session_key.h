#pragma once
// The key that signs the remote panel's sessions, kept in a file of mode 0600 beside the
// settings so that sessions outlive a restart of the program: read where it is, made where
// it is not.

#include "platform/outcome.h"
#include "platform/remote/session_tokens.h"

#include <string>

// The key in `path`, or a new one written there first (whole, under a temporary name, then
// linked into place, so two programs starting at once agree on one key). Refused: a file
// that others than its owner may read or write, one of another owner, a link, a file of
// another size.
Result<SessionKey> loadOrMakeSessionKey(const std::string& path);
