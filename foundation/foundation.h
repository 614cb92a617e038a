// The shared foundation library compiled into both programs: host requests, the error stack
// and its report, the message catalogue, molecule access and vector geometry.
#pragma once

#include "foundation/error_stack.h"
#include "foundation/geometry.h"
#include "foundation/host_requests.h"
#include "foundation/messages.h"
#include "foundation/molecules.h"
#include "foundation/records.h"

// Puts every piece of the library's state back to program start.
inline void foundation_reset() {
    utl_error_reset();
    molecules_reset();
}
