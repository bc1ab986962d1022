#include "cups/cups_filter.h"

int main(int argc, char** argv) {
    return qvcups::RunCupsFilter(argc, argv);
}
