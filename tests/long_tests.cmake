# Read by CTest after the test programs' cases are listed (see CMakeLists.txt): the longest cases
# outside the layout and sweep programs, with their seconds on an idle machine, so that `ctest -j`
# starts them first.
set_tests_properties(A4Templates.EveryPageIsA4AndItsPageNumberStaysInsideTheMargin PROPERTIES COST 12)
set_tests_properties(SignInTest.SetUpAndSchemaUpdateInstallOnlyABusinessBook PROPERTIES COST 9)
set_tests_properties(Workbook.HostileAndForeignFilesAreRefusedWithinBoundedMemory PROPERTIES COST 9)
set_tests_properties(ApiServiceTest.AnUploadThatKeepsMovingOutlastsTheTimeOutAndASilentServerDoesNot PROPERTIES COST 7)
set_tests_properties(SessionTest.AnotherUsersRestoreBringsItsOwnDecimalPlacesAndSettings PROPERTIES COST 5)
set_tests_properties(RecoveryTest.TheCloudBackupOfTheSignedInUserReplacesTheDamagedBook PROPERTIES COST 5)
set_tests_properties(Openings.TheStatementsBalanceWithTheDifferenceRowOnItsSide PROPERTIES COST 3)
set_tests_properties(CrashSafety.KilledWritersLeaveWholeBalancedDocuments PROPERTIES COST 3)
