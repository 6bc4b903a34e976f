# QUAXdata: read SDMX-ML structure messages.
#
# The parsing and all queries run in the package's native library, built on
# libxml2. The R functions only adapt their inputs (file paths, compressed
# files, raw bytes, XML text) and shape the results (data frames); the native
# routines check their own arguments and raise the error messages.
#
# Native routines, registered under their own names by
# useDynLib(QUAXdata, .registration = TRUE) in NAMESPACE:
#   quax_xml_read, quax_xml_find, quax_xml_xpath, quax_xml_attr,
#   quax_xml_text, quax_xml_name, quax_xml_localized, quax_xml_annotations,
#   quax_xml_ref, quax_xml_codes, quax_xml_catalogue
NULL
