// Process entry. Until the start-up sequence can run scripts, the entry reads
// and checks the runtime options and answers the informational ones.
#include "vorn_option_sources.h"

int main(int argc, char** argv) { return vorn::RunOptionsOnly(argc, argv); }
