/*
 * Opens the SVG, GeoJSON and CSV outputs a run asks for, each only when its option names a path,
 * and ends the run on the first that cannot be opened.
 */
#include "output_files.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "fail.h"
#include "geojson_writer.h"
#include "svg_writer.h"

namespace graph_route {

output_files open_output_files(const run_options& options) {
    output_files files;
    std::string message;
    if (!options.svg_file.empty()) {
        files.svg = open_svg(options.svg_file, message);
        if (files.svg == nullptr) fail(message);
    }
    if (!options.geojson_file.empty()) {
        files.geojson = open_geojson(options.geojson_file, message);
        if (files.geojson == nullptr) fail(message);
    }
    if (!options.csv_file.empty()) {
        files.csv = std::fopen(options.csv_file.c_str(), "w");
        // The message names the path and the reason fopen gave through errno.
        if (files.csv == nullptr) fail(options.csv_file + ": cannot write: " + std::strerror(errno));
    }
    return files;
}

}  // namespace graph_route
