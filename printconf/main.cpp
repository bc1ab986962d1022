/*
 * Runs the configuration command on the printers folder set at build time.
 */
#include "printconf/config_command.h"

#ifndef QV_PRINTERS_ROOT
#error "QV_PRINTERS_ROOT must name the folder of the installed models"
#endif

int main(int argc, char** argv) {
    return RunConfigCommand(argc, argv, QV_PRINTERS_ROOT);
}
