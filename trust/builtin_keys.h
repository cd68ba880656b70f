// The keys the verifier trusts, fixed when the setup is built.
#pragma once

#include "trust/signature_verifier.h"

const VerifierKeys& BuiltinVerifierKeys();
