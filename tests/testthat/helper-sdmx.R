# Messages of each SDMX version made from inline XML.

sdmx_namespaces <- list(
  "2.0" = 'xmlns:m="http://www.SDMX.org/resources/SDMXML/schemas/v2_0/message" xmlns="http://www.SDMX.org/resources/SDMXML/schemas/v2_0/structure"',
  "2.1" = 'xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/message" xmlns="http://www.sdmx.org/resources/sdmxml/schemas/v2_1/structure"',
  "3.0" = 'xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/message" xmlns="http://www.sdmx.org/resources/sdmxml/schemas/v3_0/structure"',
  "3.1" = 'xmlns:m="http://www.sdmx.org/resources/sdmxml/schemas/v3_1/message" xmlns="http://www.sdmx.org/resources/sdmxml/schemas/v3_1/structure"'
)

# A structure message of `version` (NA: in no SDMX namespace) holding `body`.
sdmx_message <- function(version, body) {
  attrs <- if (is.na(version)) 'xmlns:m="urn:m"' else sdmx_namespaces[[version]]
  quax_read(sprintf("<m:Structure %s>%s</m:Structure>", attrs, body))
}

# The first element of such a message.
code_list <- function(version, list_xml) {
  quax_xpath(sdmx_message(version, list_xml), "/*/*", first = TRUE)
}
