# QUAXdata: read SDMX-ML structure messages.
#
# The parsing and all queries run in the package's native library, built on
# libxml2; the R layer reads sources, speaks HTTP, knows what each SDMX-ML
# version calls things and shapes the results. Each file holds one family;
# they are listed from the lowest layer up:
#   errors.R      classed conditions (quax_abort), the argument checks and
#                 the one map from native messages to classes
#   display.R     URLs shown with their secrets masked, a server's text
#                 made safe to print
#   xpath.R       XPath built from local names and quoted strings
#   nodes.R       node accessors: the one layer that calls the routines
#   versions.R    the version table and quax_version()
#   read.R        quax_read(): paths, bytes, text and URLs
#   http.R        HTTP as request -> perform -> response;  progress.R
#   cache.R       answers kept on disk, revalidated, offline reading
#   retry.R       retries, Retry-After and each provider's minimum interval,
#                 shared between processes through the cache directory
#   auth.R        quax_auth(): credentials added as a request is sent
#   query.R       REST query building;  providers.R  the known services
#   artefacts.R   definitions, references and how they match
#   structure.R   quax_structure(): target -> components -> codes
#   components.R, constraints.R, codes.R, urn.R
#   hierarchy.R   quax_hierarchy(); the tree walk and reference reading
#                 that categories.R shares
#   categories.R  quax_categories() and its tree print
#   extractors.R  annotations, references, the catalogue
#   key.R         quax_key(): series keys checked against the structure
#   data-query.R  quax_data_query();  available.R  quax_available()
#   history.R     quax_data(history = TRUE): each row's action and validity
#   period.R      quax_period() and quax_data(time =);  wide.R  quax_wide(),
#                 quax_ts();  plot.R  quax_plot()
#   print.R
#
# Native routines, registered under their own names by
# useDynLib(QUAXdata, .registration = TRUE) in NAMESPACE and called only
# from nodes.R:
#   quax_xml_read, quax_xml_find, quax_xml_xpath, quax_xml_attr,
#   quax_xml_text, quax_xml_name, quax_xml_localized, quax_xml_annotations,
#   quax_xml_ref, quax_xml_codes, quax_xml_catalogue
NULL
