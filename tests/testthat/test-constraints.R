# Constraints narrow the codes of the components they name.

test_that("constraints of the dataflow and of its data structure narrow the codes", {
  on_flow <- paste0("<s:Dataflow>", ref21("DF", class = "Dataflow"), "</s:Dataflow>")
  on_dsd <- paste0("<s:DataStructure>", ref21("DSD", class = "DataStructure"), "</s:DataStructure>")
  on_other <- paste0("<s:Dataflow>", ref21("DF", version = "2.0", class = "Dataflow"), "</s:Dataflow>")
  on_agreement <- paste0("<s:ProvisionAgreement>", ref21("DF", class = "ProvisionAgreement"), "</s:ProvisionAgreement>")
  all_freq <- c("A", "Q", "M")
  all_area <- c("N", "S", "E", "W")
  cases <- list(
    # constraint(s), FREQ codes, AREA codes, constrained FREQ, AREA
    list("no constraint", "", all_freq, all_area, FALSE, FALSE),
    list("a region keeps its values", constraint21(on_flow, region21(key21("FREQ", c("M", "A", "X")))),
         c("A", "M"), all_area, TRUE, FALSE),
    list("include=\"true\" is the default", constraint21(on_flow, region21(key21("FREQ", "Q"), include = "true")),
         "Q", all_area, TRUE, FALSE),
    list("an excluded region removes its values", constraint21(on_flow, region21(key21("AREA", c("N", "S")), include = "false")),
         all_freq, c("E", "W"), FALSE, TRUE),
    list("an excluded key value inverts its values", constraint21(on_flow, region21(key21("FREQ", "A", include = "false"))),
         c("Q", "M"), all_area, TRUE, FALSE),
    list("both inverted keep the values", constraint21(on_flow, region21(key21("FREQ", "A", include = "false"), include = "false")),
         "A", all_area, TRUE, FALSE),
    list("regions intersect", constraint21(on_flow, paste0(region21(key21("FREQ", c("A", "Q"))), region21(key21("FREQ", c("Q", "M"))))),
         "Q", all_area, TRUE, FALSE),
    list("constraints intersect",
         paste0(constraint21(on_flow, region21(key21("AREA", c("N", "S", "E")))),
                constraint21(on_dsd, region21(key21("AREA", c("E", "N"))), id = "CC2")),
         all_freq, c("N", "E"), FALSE, TRUE),
    list("named without removing a code", constraint21(on_dsd, region21(key21("FREQ", all_freq))), all_freq, all_area, TRUE, FALSE),
    list("another dataflow version", constraint21(on_other, region21(key21("FREQ", "A"))), all_freq, all_area, FALSE, FALSE),
    list("a provision agreement", constraint21(on_agreement, region21(key21("FREQ", "A"))), all_freq, all_area, FALSE, FALSE),
    list("a key set is not a region",
         constraint21(on_flow, '<s:DataKeySet isIncluded="true"><s:Key><c:KeyValue id="FREQ"><c:Value>A</c:Value></c:KeyValue></s:Key></s:DataKeySet>'),
         all_freq, all_area, FALSE, FALSE)
  )
  for (case in cases) {
    s <- quax_structure(base21(case[[2]]))
    expect_identical(codes_of(s, "FREQ"), case[[3]], label = paste(case[[1]], "FREQ"))
    expect_identical(codes_of(s, "AREA"), case[[4]], label = paste(case[[1]], "AREA"))
    expect_identical(s$constrained[1:2], c(case[[5]], case[[6]]), label = paste(case[[1]], "constrained"))
  }
})

test_that("a constraint whose attachment cannot be read applies to nothing", {
  on_flow <- paste0("<s:Dataflow>", ref21("DF", class = "Dataflow"), "</s:Dataflow>")
  on_urn <- function(urn) paste0("<s:Dataflow>", urn, "</s:Dataflow>")
  good <- constraint21(on_flow, region21(key21("FREQ", "M")))
  # another dataflow's constraint, broken: no error, and the good one still applies
  for (urn in c("urn:sdmx:this-is-garbage", "urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=A:OTHER(1.0")) {
    s <- quax_structure(base21(paste0(good, constraint21(on_urn(urn), region21(key21("FREQ", "A")), id = "BAD"))))
    expect_identical(codes_of(s, "FREQ"), "M", info = urn)
  }
  # one that plainly names the dataflow asked for is reported, by name
  broken <- constraint21(on_urn("urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=A:DF(1.0"),
                         region21(key21("FREQ", "A")), id = "BAD")
  cnd <- expect_quax_error(quax_structure(base21(broken)), "quax_error_xml",
                           urn = "urn:sdmx:org.sdmx.infomodel.datastructure.Dataflow=A:DF(1.0")
  expect_match(conditionMessage(cnd), "The constraint A:BAD(1.0) cannot be applied to A:DF(1.0)", fixed = TRUE)
})
