// measure: started by the host program as its child; serves the host until the user leaves.
#include "measure/measure.h"
#include "pc/pc.h"

int main() {
    if (!pc::attach_to_host("measure")) return 1;
    return measure_main();
}
