/*
 * Hands the command line to FilterMain, whose result becomes the exit status.
 */
#include "filter/filter_entry.h"

int main(int argc, char** argv) {
    return FilterMain(argc, argv);
}
