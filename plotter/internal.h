// What the files of the plotter room share beyond its door: each file's reset to load state.
#pragma once

void serial_reset();
void plot_run_reset();
void plot_files_reset();
