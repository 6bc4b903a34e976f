# SDMX extractors: annotations, references, code lists and the dataflow
# catalogue. The routines build the values; code lists and the catalogue come
# back as named lists of character columns and are returned as data frames.

quax_annotations <- function(x, language = "en") {
  .Call(quax_xml_annotations, as_quax_input(x), language)
}

quax_ref <- function(x) {
  .Call(quax_xml_ref, as_quax_input(x))
}

quax_codes <- function(x, language = "en") {
  new_data_frame(.Call(quax_xml_codes, as_quax_input(x), language))
}

quax_catalogue <- function(x, language = "en") {
  new_data_frame(.Call(quax_xml_catalogue, as_quax_input(x), language))
}
