-- F_COMPANIES_HIERARCHY(@CosNr, @WithSubCompanies)
-- Table-valued: the company @CosNr and, when @WithSubCompanies is not 0, every company below
-- it (T_COMPANIES.COS_NR is the parent), with LEVEL 0 for @CosNr itself.
-- column-type LEVEL INT
WITH RECURSIVE H (NR, COS_NR, LEVEL) AS (
    SELECT NR, COS_NR, 0 FROM T_COMPANIES WHERE NR = @CosNr
    UNION
    SELECT C.NR, C.COS_NR, H.LEVEL + 1
    FROM   T_COMPANIES C JOIN H ON C.COS_NR = H.NR
    WHERE  @WithSubCompanies <> 0 AND H.LEVEL < 100)
SELECT NR, COS_NR, LEVEL FROM H
