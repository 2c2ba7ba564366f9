#pragma once
#include "support/TempDir.h"

namespace qvtest {

// The service tests' name for a fresh folder of their own (a database's, a certificate's).
struct ServiceTestDir : TempDir {
    ServiceTestDir() : TempDir("services") {}
};

}  // namespace qvtest
