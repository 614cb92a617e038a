// The spacefill executable: a child program of the host, which it reaches over the region and
// channel it inherited. Started any other way it says so and ends.
#include "pc/pc.h"
#include "spacefill/spacefill.h"

int main() {
    if (!pc::attach_to_host("spacefill")) return 1;
    return spacefill_main();
}
