-- Vekt database: the five described tables, then the extra ones. Text is UTF-8;
-- date-times are text "YYYY-MM-DD HH:MM:SS.SSS" in local time,
-- "1899-12-30 00:00:00.000" for no time.
-- Incremental vacuum, set before the first table: thinning old deal records
-- and reviews gives the file's space back without rewriting it.
PRAGMA auto_vacuum = INCREMENTAL;
PRAGMA journal_mode = WAL;

CREATE TABLE ShopList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    SID TEXT,
    OwnerID TEXT,
    ShopURL TEXT,
    WWName TEXT,
    Seller_Credit INTEGER,
    Buyer_Credit INTEGER,
    Seller_Rate TEXT,
    Buyer_Rate TEXT,
    Grade_Item TEXT,
    Grade_Service TEXT,
    Grade_Consignment TEXT,
    ShopCreate TEXT,
    City TEXT,
    FavoriteCount INTEGER,
    ItemCount INTEGER,
    AddTime TEXT,
    ReadType INTEGER
);

CREATE TABLE ItemList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    sid TEXT,
    ItemID TEXT,
    title TEXT,
    price REAL,
    BuyerCount INTEGER,
    sellcount INTEGER,
    SellAmount REAL,
    Commentcount INTEGER,
    pv INTEGER,
    shareCount INTEGER,
    FavCount INTEGER,
    allow_quantity INTEGER,
    UpdateTime TEXT,
    lastSell TEXT,
    lastComment TEXT
);

CREATE TABLE BuyerList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    sid TEXT,
    itemid TEXT,
    Buyer TEXT,
    usertype INTEGER,
    buyer_credit TEXT,
    buyer_credit_str TEXT,
    userclass TEXT,
    price REAL,
    amount INTEGER,
    buytime TEXT,
    sku TEXT,
    sellamount REAL,
    AddTime TEXT
);

CREATE TABLE RateList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    sid TEXT,
    itemid TEXT,
    rateContent TEXT,
    userVipLevel INTEGER,
    displayUserNick TEXT,
    CommentID TEXT,
    displayRatePic TEXT,
    rateDate TEXT,
    User_RateSum INTEGER,
    AddTime TEXT
);

CREATE TABLE Items (
    ID INTEGER PRIMARY KEY AUTOINCREMENT
);

-- The snapshot tree lists by SID; the comparison window lists a seller's snapshots by ID.
CREATE INDEX ShopList_SID ON ShopList (SID);
CREATE INDEX ShopList_WWName ON ShopList (WWName, ID);
-- Items of a snapshot, filtered by period of last sale; counting and deleting by sid.
CREATE INDEX ItemList_sid_lastSell ON ItemList (sid, lastSell);
-- Deal records and reviews of one item, newest first; deleting a snapshot by sid.
CREATE INDEX BuyerList_sid_item_time ON BuyerList (sid, itemid, buytime);
CREATE INDEX RateList_sid_item_time ON RateList (sid, itemid, rateDate);

-- Tables beyond the first five. Opening a database runs everything below this
-- line when one of its tables is missing (so each statement must be safe to run
-- again: IF NOT EXISTS), in one transaction, and never touches the five above.
-- VEKT-EXTRA-TABLES

-- How complete each snapshot is: one row per SID, written "running" at the
-- start of a run and given its end state at the end. The counts count list
-- entries: ItemsListed = ItemsRead + ItemsFailed + ItemsBlocked + ItemsStopped.
-- Owner names the process that writes a running row ("host boot-id pid
-- start-ticks"), so that a later open can tell a run whose process is gone.
-- ItemsDistinct: the distinct items the snapshot stored, written with the end
-- state (null while running), so that listing snapshots need not count them.
-- DetailsRemovedAt: when the snapshot's deal records and reviews were thinned
-- (empty while they are there). A file made before a column gains it on open.
CREATE TABLE IF NOT EXISTS RunInfo (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    SID TEXT UNIQUE,
    Status TEXT,
    ItemsListed INTEGER,
    ItemsRead INTEGER,
    ItemsFailed INTEGER,
    ItemsBlocked INTEGER,
    ItemsStopped INTEGER,
    StartedAt TEXT,
    EndedAt TEXT,
    Threads INTEGER,
    MaxBuyers INTEGER,
    MaxReviews INTEGER,
    Note TEXT,
    Owner TEXT,
    ItemsDistinct INTEGER,
    DetailsRemovedAt TEXT
);
-- The open finds the running rows to check.
CREATE INDEX IF NOT EXISTS RunInfo_Status ON RunInfo (Status);

-- Items of a snapshot that were not read in full: Kind is failed, blocked,
-- stopped or partial; Detail says why (for partial: the fields holding defaults
-- or the pages that were cut).
CREATE TABLE IF NOT EXISTS ItemIssue (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    SID TEXT,
    ItemID TEXT,
    Kind TEXT,
    Detail TEXT
);
CREATE INDEX IF NOT EXISTS ItemIssue_SID_Item ON ItemIssue (SID, ItemID);

-- The watch list: shops harvested on a schedule ("every N hours" or "daily
-- HH:MM"). ClaimedBy/ClaimedUntil: the scheduler running the entry, taken in
-- one conditional UPDATE so that two schedulers never run it twice.
CREATE TABLE IF NOT EXISTS WatchList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    ShopURL TEXT,
    Seller TEXT,
    Schedule TEXT,
    Threads INTEGER,
    MaxBuyers INTEGER,
    MaxReviews INTEGER,
    Enabled INTEGER,
    NextRunAt TEXT,
    LastRunAt TEXT,
    LastSID TEXT,
    LastStatus TEXT,
    Failures INTEGER,
    ClaimedBy TEXT,
    ClaimedUntil TEXT,
    GroupName TEXT
);
-- The scheduler looks up the enabled entry that falls due first.
CREATE INDEX IF NOT EXISTS WatchList_Due ON WatchList (Enabled, NextRunAt);

-- Alert rules: WatchID null means every watched shop; Threshold in percent
-- (price_below: yuan; stock_below: units; new_bestseller: the top N).
-- ItemID, GroupName, Channel: empty means every item, group, channel.
-- MinChange: yuan a price alert also needs. MinBase: the older sales figure a
-- sales_jump needs (null: above 0). CooldownHours: the same rule and item
-- alert at most once in that time (null or 0: every run).
CREATE TABLE IF NOT EXISTS AlertRule (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    WatchID INTEGER,
    Kind TEXT,
    Threshold REAL,
    Enabled INTEGER,
    ItemID TEXT,
    GroupName TEXT,
    Channel TEXT,
    MinChange REAL,
    MinBase REAL,
    CooldownHours REAL
);

-- The alerts raised by watched runs: the new snapshot (SID) against the
-- seller's previous complete one (OldSID). Channel: the channels.conf channel
-- the row goes to (one row per channel; empty: none); SentAt: when that
-- channel took it, empty while it waits, so that the queue outlives the program.
CREATE TABLE IF NOT EXISTS AlertLog (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Time TEXT,
    SID TEXT,
    OldSID TEXT,
    Seller TEXT,
    ItemID TEXT,
    Kind TEXT,
    Old TEXT,
    New TEXT,
    Text TEXT,
    Channel TEXT,
    SentAt TEXT
);
CREATE INDEX IF NOT EXISTS AlertLog_Time ON AlertLog (Time);

-- Sales per seller, item and local day, from the deal records of the
-- snapshot SID: Units sums amount, Amount sums sellamount. Complete is 1 when
-- that snapshot's record list covered the whole day. A newer snapshot's row
-- replaces a day's row when it is complete, or when the stored one is not.
CREATE TABLE IF NOT EXISTS ItemSales (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Seller TEXT,
    ItemID TEXT,
    Day TEXT,
    Units INTEGER,
    Amount REAL,
    Records INTEGER,
    SID TEXT,
    Complete INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS ItemSales_Seller_Item_Day ON ItemSales (Seller, ItemID, Day);
-- The rows a snapshot gave, for the comparison of a thinned snapshot.
CREATE INDEX IF NOT EXISTS ItemSales_SID ON ItemSales (SID, Day);

-- Settings kept in the database, one value per name (DatabaseSetting.h).
CREATE TABLE IF NOT EXISTS Setting (
    Name TEXT PRIMARY KEY,
    Value TEXT
);

-- Indexes of the comparison and the histories. Opening a database creates the
-- ones it lacks (each statement safe to run again).
-- VEKT-REPORT-INDEXES
-- An item's history across snapshots; the lowest-ID row of an item in a snapshot.
CREATE INDEX IF NOT EXISTS ItemList_ItemID_sid ON ItemList (ItemID, sid);
-- A seller's totals per snapshot over the lowest-ID row of each item, read
-- from the index alone (the row id rides along in every index entry).
CREATE INDEX IF NOT EXISTS ItemList_sid_ItemID_totals ON ItemList (sid, ItemID, price, sellcount, SellAmount);
