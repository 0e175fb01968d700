-- What an employee may see. A super user (an employee without profile) sees every company;
-- any other employee sees the companies he works for (T_EMS_COS_LINK). The rows of a
-- company (mandates, accounts, banking relationships, employees) follow its visibility.
-- column-type MANAGER_FUNCTIONS BIT
-- column-type EMV_MANAGER_FUNCTIONS BIT
-- column-type LEVEL INT

-- (EMS_NR, COS_NR, MANAGER_FUNCTIONS): the companies each employee sees.
CREATE VIEW V_EMS_COS_VISIBLE AS
SELECT EMS.NR AS EMS_NR, COS.NR AS COS_NR,
       CAST(EXISTS (SELECT 1 FROM T_EMS_COS_LINK L WHERE L.EMS_NR = EMS.NR AND L.COS_NR = COS.NR
                    AND L.MANAGER <> 0 AND L.STATUS <> 2) AS BIT) AS MANAGER_FUNCTIONS
FROM   T_EMPLOYEES EMS
CROSS JOIN T_COMPANIES COS
WHERE  EMS.PRS_NR IS NULL
   OR  EXISTS (SELECT 1 FROM T_EMS_COS_LINK L WHERE L.EMS_NR = EMS.NR AND L.COS_NR = COS.NR AND L.STATUS <> 2);

-- (EMS_NR, COS_NR): the companies each employee works for.
CREATE VIEW V_EMS_COS_WORK_FOR AS
SELECT DISTINCT L.EMS_NR AS EMS_NR, L.COS_NR AS COS_NR
FROM   T_EMS_COS_LINK L
WHERE  L.STATUS <> 2;

-- Mandates an employee sees, with the mandate's columns.
CREATE VIEW V_EMS_MAS_VISIBLE AS
SELECT V.EMS_NR AS EMV_EMS_NR, V.MANAGER_FUNCTIONS AS EMV_MANAGER_FUNCTIONS, MAS.NR AS VISIBLE_MAS_NR, MAS.*
FROM   T_MANDATES MAS
JOIN   V_EMS_COS_VISIBLE V ON V.COS_NR = MAS.COS_NR;

-- Debtor accounts an employee sees, with the account's columns.
CREATE VIEW V_EMS_ACS_VISIBLE AS
SELECT V.EMS_NR AS EMV_EMS_NR, V.MANAGER_FUNCTIONS AS EMV_MANAGER_FUNCTIONS, ACS.NR AS VISIBLE_ACS_NR, ACS.*
FROM   T_ACCOUNTS ACS
JOIN   V_EMS_COS_VISIBLE V ON V.COS_NR = ACS.COS_NR;
