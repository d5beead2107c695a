#!/usr/bin/env python3
"""A plain scraper of a demo shop, the kind a user would write otherwise.

requests + lxml, a thread pool, one keep-alive session per thread. It makes
the requests vekt makes for a shop (shop page, list pages, each item's page,
sales service, counters, deal-record pages, review count and review pages),
without pauses, and stores the shop, item, deal-record and review rows in
SQLite, one commit per page. bench_harvest runs it against the demo
marketplace and compares its CPU time per item with vekt's.

    baseline_scraper.py --shop URL --port N --threads N --db FILE
"""

import argparse
import re
import socket
import sqlite3
import threading
from concurrent.futures import ThreadPoolExecutor

import requests
from lxml import html

# The demo marketplace plays every host under ".localhost" on 127.0.0.1, as
# libcurl resolves such names; Python's resolver is taught the same.
_getaddrinfo = socket.getaddrinfo


def _local_getaddrinfo(host, *args, **kwargs):
    if isinstance(host, str) and host.endswith(".localhost"):
        host = "127.0.0.1"
    return _getaddrinfo(host, *args, **kwargs)


socket.getaddrinfo = _local_getaddrinfo

DEAL_ROWS_PER_PAGE = 15
REVIEWS_PER_PAGE = 20
MAX_ROWS = 300
COUNT_CALLBACK = "&callback=DT.mods.SKU.CountCenter.saveCounts"
DEAL_CALLBACK = "&callback=TShop.mods.DealRecord.reload&t=1333574585117"
SCHEMA = """
create table if not exists ShopList (ID integer primary key autoincrement, SID text,
  WWName text, OwnerID text, ShopURL text, ItemCount integer, AddTime text);
create table if not exists ItemList (ID integer primary key autoincrement, SID text,
  ItemID text, Title text, Price real, SellCount integer, SellAmount real,
  AllowQuantity integer, PV integer, ShareCount integer, FavCount integer,
  BuyerCount integer, CommentCount integer, UpdateTime text);
create table if not exists BuyerList (ID integer primary key autoincrement, sid text,
  itemid text, Buyer text, price real, amount integer, sku text, buytime text,
  AddTime text);
create table if not exists RateList (ID integer primary key autoincrement, sid text,
  itemid text, rateid text, nick text, content text, ratedate text, AddTime text);
"""


def between(text, start, end):
    i = text.find(start)
    if i < 0:
        return ""
    i += len(start)
    j = text.find(end, i)
    return text[i:] if j < 0 else text[i:j]


def number(text, default=0):
    match = re.match(r"\s*-?\d+", text or "")
    return int(match.group()) if match else default


def decimal(text):
    match = re.match(r"\s*-?\d+(\.\d+)?", text or "")
    return float(match.group()) if match else 0.0


class Store:
    """One connection, as the scraper's threads share it, a commit per page."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False)
        self.db.execute("pragma journal_mode=wal")
        self.db.executescript(SCHEMA)

    def page(self, sql, rows):
        if not rows:
            return
        with self.lock:
            self.db.executemany(sql, rows)
            self.db.commit()


class Scraper:
    def __init__(self, args):
        self.port = args.port
        self.host = lambda name: "http://%s.localhost:%d" % (name, args.port)
        self.item_host = self.host("item.taobao")
        self.tmall_domain = "tmall.localhost"
        self.local = threading.local()
        self.store = Store(args.db)
        self.sid = "baseline"

    def session(self):
        # One keep-alive session per thread.
        if not hasattr(self.local, "session"):
            session = requests.Session()
            session.trust_env = False
            session.headers.update({"User-Agent": "Mozilla/5.0", "Accept": "text/html, */*"})
            self.local.session = session
        return self.local.session

    def get(self, url, referer=None):
        headers = {"Referer": referer} if referer else None
        answer = self.session().get(url, headers=headers, timeout=60)
        answer.raise_for_status()
        return answer.content.decode("gb18030", "replace")

    # -- the shop and its list pages

    def shop(self, address):
        page = self.get(address)
        nick = between(page, '"user_nick": "', '"').strip()
        user_id = between(page, '"userId":"', '"').strip() or between(page, "user_id=", "&")
        base = "http://" + between(address.lower() + "/", "http://", "/") + "/"
        first = self.get(base + "?search=y&pageNum=1")
        self.store.page("insert into ShopList (SID, WWName, OwnerID, ShopURL, ItemCount, AddTime)"
                        " values (?, ?, ?, ?, 0, datetime('now'))",
                        [(self.sid, nick, user_id, base)])
        pages = number(between(first, '<span class="page-info">1/', "</span>"))
        ids = self.list_ids(first)
        for n in range(2, pages + 1):
            ids += self.list_ids(self.get(base + "?search=y&pageNum=%d" % n))
        return ids

    @staticmethod
    def list_ids(page):
        tree = html.fromstring(page)
        ids = []
        for link in tree.xpath("//a[contains(@href, 'item.htm?id=')]"):
            item_id = between(link.get("href") + '"', "item.htm?id=", '"').split("&")[0].strip()
            if item_id and item_id not in ids:
                ids.append(item_id)
        return ids

    # -- one item

    def item(self, item_id):
        page = self.get(self.item_host + "/item.htm?id=" + item_id)
        tree = html.fromstring(page)
        title = tree.xpath("string(//input[@name='title']/@value)") or tree.xpath(
            "string(//div[@class='tb-detail-hd']/h3)")
        price = decimal(between(page, '<input type="hidden" name="current_price" value= "', '"')
                        or between(page, '"price" : "', '"'))
        stock = number(between(page, '<input type="hidden" name="allow_quantity" value="', '"')
                       or between(page, '<span id="J_SpanStock" class="tb-count">', "<"))
        referer = self.item_host + "/item.htm?id=3263760300"
        sales = between(between(page, '<li class="tb-sold-out">', "</em>") + "</em>",
                        "<em>", "</em>")
        if not sales:
            api = between(page, '"apiItemInfo":"', '"')
            if api:
                sales = between(self.get(api, referer), "quanity:", ",").strip()
        if self.host("detail.tmall") + "/core/initItemDetail.htm" in page:
            api = between(page, '"initApi" : "', '"')
            sales = between(self.get(api, referer), '"sellCount":', "}").strip()
        views = shares = favourites = 0
        if self.tmall_domain in page:
            api = between(page, '"apiItemViews": "', '"').replace("\\", "") + COUNT_CALLBACK
            views = number(between(self.get(api), '":', "}"))
        counters = between(page, 'counterApi:"', '"').strip() or between(
            page, '"apiBeans":"', '"').replace("\\", "").strip()
        answer = self.get(counters + COUNT_CALLBACK)
        for key, value in re.findall(r'"?([A-Z]+_[^":,]*)"?\s*:\s*(\d+)', answer):
            if key.startswith("DFX_"):
                shares = int(value)
            elif key.startswith("ICCP_"):
                favourites = int(value)
            elif key.startswith("ICVT_"):
                views = int(value)
        buyers = self.deal_records(item_id, page)
        reviews = self.reviews(item_id, page)
        sold = number(sales)
        self.store.page(
            "insert into ItemList (SID, ItemID, Title, Price, SellCount, SellAmount, AllowQuantity,"
            " PV, ShareCount, FavCount, BuyerCount, CommentCount, UpdateTime)"
            " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now'))",
            [(self.sid, item_id, title, price, sold, sold * price, stock, views, shares,
              favourites, buyers, reviews)])

    def deal_records(self, item_id, page):
        address = between(between(page, 'class="J_TAjaxTrigger hidden J_TAjaxTriggerButton"',
                                  "</div>"), 'params="', '"').strip()
        if not address:
            return 0
        referer = self.item_host + "/item.htm?id=" + item_id
        first = address.replace(",showBuyerList", DEAL_CALLBACK)
        answer = self.get(first, referer)
        stored = count = self.store_deals(item_id, answer)
        base = first
        if count >= DEAL_ROWS_PER_PAGE:
            marked = between(answer, 'class=\\"J_TAjaxTrigger\\" detail:params=\\"', '\\"')
            marked = html.fromstring("<p>%s</p>" % marked).text_content().replace("&amp;", "&")
            base = marked.strip() or first
        last, n = answer, 1
        while count >= DEAL_ROWS_PER_PAGE and stored < MAX_ROWS:
            n += 1
            url = base.replace("bid_page=1", "bid_page=%d" % n).replace(",showBuyerList",
                                                                         DEAL_CALLBACK)
            answer = self.get(url + "&closed=false&is_start=false&bidPage=%d" % n, referer)
            if answer == last:
                break
            last = answer
            count = self.store_deals(item_id, answer)
            stored += count
        self.local.remembered = last
        return stored

    def store_deals(self, item_id, answer):
        if "<tbody>" in answer:
            rows = re.findall(r"<tr.*?</tr>", between(answer, "<tbody>", "</tbody>") or answer,
                              re.S)
        else:
            rows = re.findall(r'<td class=\\"cell-align-l\\">.*?</tr>', answer, re.S)
        values = []
        for row in rows:
            cells = html.fromstring("<table>%s</table>" % row.replace('\\"', '"'))
            text = [c.text_content().strip() for c in cells.xpath("//td")]
            values.append((self.sid, item_id, text[0] if text else "",
                           decimal(text[2] if len(text) > 2 else ""),
                           number(text[3] if len(text) > 3 else ""),
                           text[1] if len(text) > 1 else "", text[-1] if text else ""))
        self.store.page("insert into BuyerList (sid, itemid, Buyer, price, amount, sku, buytime,"
                        " AddTime) values (?, ?, ?, ?, ?, ?, ?, datetime('now'))", values)
        return len(values)

    def reviews(self, item_id, page):
        if self.tmall_domain not in page:
            api = between(page, 'rateCounterApi:"', '"') + COUNT_CALLBACK
            answer = self.get(api)
            announced = number(between(between(answer, '"ICE_', ",") + ",", '":', ","))
        else:
            answer = self.get(self.host("rate.tmall") + "/list_dsr_info.htm?itemId=" + item_id +
                              "&spuId=" + between(page, "'spuId':'", "'") + "&sellerId=" +
                              between(page, "'userId':'", "'") + "&callback=jsonp86")
            announced = number(between(answer, '"rateTotal":', ","))
        address = between(page, 'data-reviewApi="', '"').strip()
        if not address:
            return announced
        base = address.replace("showContent=1", "showContent=").replace("ismore=0", "ismore=1")
        answer = self.get(base)
        pages = number(between(answer, '"pages":', ",").replace("}", ""))
        stored = count = self.store_reviews(item_id, answer, pages, 1)
        remembered, n = getattr(self.local, "remembered", ""), 1
        while count >= REVIEWS_PER_PAGE and stored < MAX_ROWS:
            n += 1
            answer = self.get(base.replace("currentPage=1", "currentPage=%d" % n))
            if answer == remembered:
                break
            remembered = answer
            count = self.store_reviews(item_id, answer, pages, n)
            stored += count
        return announced

    def store_reviews(self, item_id, answer, pages, n):
        if pages < n:
            return 0
        values = []
        for match in re.findall(r'"aliMallSeller":.*?\}', answer, re.S):
            content = between(match, 'rateContent":"', '"')
            nick = between(match, '"displayUserNick":"', '"')
            if not nick.strip() and not content.strip():
                continue
            values.append((self.sid, item_id, between(match, '"id":', ","), nick, content,
                           between(match, '"rateDate":"', '"')))
        self.store.page("insert into RateList (sid, itemid, rateid, nick, content, ratedate,"
                        " AddTime) values (?, ?, ?, ?, ?, ?, datetime('now'))", values)
        return len(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shop", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--threads", type=int, default=6)
    parser.add_argument("--db", required=True)
    args = parser.parse_args()
    scraper = Scraper(args)
    ids = scraper.shop(args.shop)
    with ThreadPoolExecutor(max_workers=args.threads) as pool:
        list(pool.map(scraper.item, ids))
    stored = scraper.store.db.execute("select count(*) from ItemList").fetchone()[0]
    print("stored %d" % stored)


if __name__ == "__main__":
    main()
