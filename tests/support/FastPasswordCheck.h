// Lowers the iterations of the access file's password check for the test executable,
// so that every check and save does not cost a fifth of a second.
#pragma once

#include "QBCommon/PasswordCheck.h"

inline const bool fastPasswordChecks = (SetPasswordCheckIterations(1000), true);
